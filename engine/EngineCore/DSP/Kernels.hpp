#pragma once

#include "EngineCore/DSP/CU8Table.hpp"
#include "EngineCore/DSP/RailCount.hpp"

#include <complex>
#include <cstdint>

// The vector family: VOLK where it has the kernel, loops the compiler vectorises elsewhere. The
// daemon's DSP uses this family everywhere; PortableKernels is its plain-loop twin and reference.
namespace corvane::engine::Kernels {

#include "EngineCore/DSP/KernelOperations.inc"

} // namespace corvane::engine::Kernels
