// Program entry: the whole start-up lives in the shell library.
#include "shell/StartUp.h"

int main(int argc, char** argv)
{
    return Tracebench::RunTracebench(argc, argv);
}
