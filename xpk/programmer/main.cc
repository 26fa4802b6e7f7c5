/*
 * Hands the command line to RunProgrammer and exits with its code.
 */
#include "xpk/programmer/programmer.h"

int main(int argc, char** argv) { return xpk_programmer::RunProgrammer(argc, argv); }
