// Placeholder driver until the show is assembled: returns at once.
#include "show/showmain.h"

void showMain(int, char*) {}
