#pragma once
// The tasks moved down to the client library, where the assistant controller runs them too.
#include "CorvaneClient/Link/Task.hpp"
