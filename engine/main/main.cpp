#include "authoring/command_line.h"
#include "platform/shell/trace.h"

int main(int argc, char** argv)
{
    shell::trace().event("main");
    return authoring::RunProgram(argc, argv);
}
