#pragma once

// The shared sample types in one include, for code that uses most of them.
#include "EngineCore/CaptureAnchor.hpp"
#include "EngineCore/SampleBuffer.hpp"
#include "EngineCore/SampleFormat.hpp"
#include "EngineCore/SampleStorage.hpp"
#include "EngineCore/SampleTime.hpp"
