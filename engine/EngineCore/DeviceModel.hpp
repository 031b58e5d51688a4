#pragma once

// The device and tuning model in one include.
#include "EngineCore/DemodMode.hpp"
#include "EngineCore/DeviceDescriptor.hpp"
#include "EngineCore/DeviceState.hpp"
#include "EngineCore/FeatureValue.hpp"
#include "EngineCore/FrequencyRange.hpp"
#include "EngineCore/GainElement.hpp"
#include "EngineCore/GainMode.hpp"
#include "EngineCore/GainState.hpp"
#include "EngineCore/GainValue.hpp"
