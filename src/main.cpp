/*
 * Hands the command line to run; once run returns, main exits with 0.
 */
#include "lib/run.h"

int main(int argc, char** argv) { quillory::lib::run(argc, argv); }
