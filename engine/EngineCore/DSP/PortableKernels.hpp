#pragma once

#include "EngineCore/DSP/CU8Table.hpp"
#include "EngineCore/DSP/RailCount.hpp"

#include <complex>
#include <cstdint>

// The plain-loop twin of Kernels: the same operations and the reference the vector family is
// tested against (within each operation's stated tolerance).
namespace corvane::engine::PortableKernels {

#include "EngineCore/DSP/KernelOperations.inc"

} // namespace corvane::engine::PortableKernels
