#include "diagnostics/log.h"
#include "engine/engine.h"
#include "platform/shell/trace.h"

#include <string>

int main()
{
    shell::trace().event("main");
    int quit_code = EngineMain();
    int status = exit_status_for(quit_code);
    if (status != quit_code) {
        log_event(("Quit code " + std::to_string(static_cast<unsigned>(quit_code)) + " exits with status " +
                   std::to_string(status) + ".")
                      .c_str());
    }
    return status;
}
