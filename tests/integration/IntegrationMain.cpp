// The integration tests load the built bundle as a host does.
#include "../common/TestMainWithTemporaryHome.h"

int main (int argc, char** argv)
{
    return runTestsWithTemporaryHome (argc, argv, "tramlo-integration");
}
