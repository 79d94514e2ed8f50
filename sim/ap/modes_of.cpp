#include "modes_of.h"

#include "modes_imx179.h"
#include "modes_imx286dual.h"

namespace ap::modes {

std::vector<cmd::SensorMode> of_sensor(const std::string &name)
{
    auto starts = [&name](const char *prefix) { return name.rfind(prefix, 0) == 0; };
    if (starts("IMX179_4L"))
        return imx179_4l();
    if (starts("IMX179"))
        return imx179();
    // The dual module's second family (PIM) keeps rows of its own.
    if (starts("IMX286DUALPIM"))
        return {};
    if (starts("IMX286DUAL") || starts("IMX286LEGACYDUAL"))
        return imx286dual();
    return {};
}

}  // namespace ap::modes
