#include "app/Startup.h"

int main(int argc, char *argv[])
{
    return Startup::run(argc, argv);
}
