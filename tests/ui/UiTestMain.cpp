/*
 * Hands the command line to runTestsWithTemporaryHome under the name "tramlo-ui".
 */
#include "../common/TestMainWithTemporaryHome.h"

int main (int argc, char** argv)
{
    return runTestsWithTemporaryHome (argc, argv, "tramlo-ui");
}
