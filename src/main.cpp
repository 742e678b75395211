/*
 * Hands the command line to runApplication, whose result becomes the exit code.
 */
#include "app/Startup.h"

int main(int argc, char *argv[])
{
    return larkboard::runApplication(argc, argv);
}
