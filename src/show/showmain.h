// The show driver: called once by the entry point; ignores its arguments and returns only by
// exception (quitException on the user's request, exception on any failure).
#pragma once

void showMain(int argumentCount, char* argumentWords);
