#include "diagnostics/log.h"
#include "engine/engine.h"

#include <string>

int main()
{
    open_run_log();
    int quit_code = EngineMain();
    int status = exit_status_for(quit_code);
    if (status != quit_code) {
        log_event(("Quit code " + std::to_string(static_cast<unsigned>(quit_code)) + " exits with status " +
                   std::to_string(status) + ".")
                      .c_str());
    }
    return status;
}
