// The program's entry: the toolkit creates SetupApp and runs it.
#include "main/u_setupApp.h"

wxIMPLEMENT_APP(SetupApp);
