/*
 * Stores argc and argv for startup, then runs the application.
 */
#include "startup/run.hpp"

int main(int argc, char** argv) {
  tl::desktop::set_process_args(argc, argv);
  tl::desktop::run();
}
