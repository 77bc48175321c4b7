#include "app/application.h"

int main(int argc, char *argv[])
{
    return kelvora::run_application(argc, argv);
}
