#include "app/Startup.h"
#include "platform/ClipboardKeeper.h"

#include <cstring>

#include <unistd.h>

int main(int argc, char *argv[])
{
    // What the user's clipboard held when the program quit, served by a copy of it.
    if (argc > 1 && std::strcmp(argv[1], ClipboardKeeper::kSwitch) == 0) {
        // Descriptors inherited from the quitting copy (its journal, its parent's
        // pipes) are not the keeper's to hold open.
        ::close_range(3, ~0U, 0);
        return ClipboardKeeper::run(argc, argv);
    }
    return Startup::run(argc, argv);
}
