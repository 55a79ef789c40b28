#include "app/Startup.h"
#include "platform/ClipboardKeeper.h"

#include <cstring>

int main(int argc, char *argv[])
{
    // What the user's clipboard held when the program quit, served by a copy of it.
    if (argc > 1 && std::strcmp(argv[1], ClipboardKeeper::kSwitch) == 0)
        return ClipboardKeeper::run(argc, argv);
    return Startup::run(argc, argv);
}
