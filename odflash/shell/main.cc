/*
 * Hands the arguments to OdflashMain and returns its exit code.
 */
#include "odflash/shell/main_host.h"

int main(int argc, char** argv) { return od1::OdflashMain(argc, argv); }
