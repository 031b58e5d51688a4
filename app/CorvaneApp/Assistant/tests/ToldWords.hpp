#pragma once

// Where the Settings window's tests found it before it served every folder.
#include "testing/ToldWords.hpp"
