/*
 * Hands the arguments to RunInventory and exits with its code.
 */
#include "xpk/inventory/inventory.h"

int main(int argc, char** argv) { return xpk_inventory::RunInventory(argc, argv); }
