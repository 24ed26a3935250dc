// The program's entry: the toolkit creates SetupApp and runs it.
#include "main/u_setupApp.h"

wxIMPLEMENT_APP_NO_MAIN(SetupApp);

int main(int argc, char** argv) {
    return StartExitCode(wxEntry(argc, argv));
}
