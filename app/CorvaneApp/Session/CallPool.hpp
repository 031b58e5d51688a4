#pragma once
// The call pool moved down to the client library beside the tasks.
#include "CorvaneClient/Link/CallPool.hpp"
