#include "authoring/command_line.h"

int main(int argc, char** argv)
{
    return authoring::RunProgram(argc, argv);
}
