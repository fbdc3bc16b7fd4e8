// The process entry and the error dialog.
#pragma once

#include "kernel/kernel.h"

extern HINSTANCE instanceHandle; // stored first thing by WinMain; read by the window class registration

// The entry point: prepares the argument buffer from the command line, runs showMain and turns
// everything that comes out of it into the exit code, which is 1 in every case the show produces.
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, char* commandLine, int showCommand);

// The argument buffer: a copy of the command line with every blank replaced by a terminator.
// The count is the number of blanks plus one (an empty command line gives 1).
struct argumentBuffer {
    char* words;
    int count;
};
argumentBuffer prepareArguments(const char* commandLine); // words are the caller's to delete[]

// Shows the error dialog with the texts of errorRecord, modally, until it is closed.
void showDialog();
