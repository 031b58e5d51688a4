// The vector kernels every DSP object runs on, their plain-loop twin, aligned buffers and the cu8
// table. The bottom of DSP/: uses only EngineCore/ and VOLK.
#pragma once

#include "EngineCore/DSP/Kernels/CU8Table.hpp"
#include "EngineCore/DSP/Kernels/RailCount.hpp"

#include <complex>
#include <cstdint>

// The vector family: VOLK where it has the kernel, loops the compiler vectorises elsewhere. The
// daemon's DSP uses this family everywhere; PortableKernels is its plain-loop twin and reference.
namespace corvane::engine::Kernels {

#include "EngineCore/DSP/Kernels/KernelOperations.inc"

} // namespace corvane::engine::Kernels
