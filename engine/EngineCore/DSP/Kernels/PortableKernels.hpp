#pragma once

#include "EngineCore/DSP/Kernels/CU8Table.hpp"
#include "EngineCore/DSP/Kernels/RailCount.hpp"

#include <complex>
#include <cstdint>

// The plain-loop twin of Kernels: the same operations and the reference the vector family is
// tested against (within each operation's stated tolerance).
namespace corvane::engine::PortableKernels {

#include "EngineCore/DSP/Kernels/KernelOperations.inc"

} // namespace corvane::engine::PortableKernels
