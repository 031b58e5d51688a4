/*
 * Passes the command line to runApp and returns its result as the exit code.
 */
#include "Shell/AppEntry.hpp"

int main(int argc, char** argv) {
    return corvane::app::runApp(argc, argv, {});
}
