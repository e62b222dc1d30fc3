#include "frontend/console_main.h"

namespace kalvora {

int console_main(int, char**) { return 0; }

}  // namespace kalvora
