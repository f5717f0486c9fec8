/*
 * Runs the application; deleting it afterwards stops syncing and saves settings.
 */
#include "wendlow-app/Wendlow.h"

int main()
{
    Wendlow* app = new Wendlow();
    app->Run();
    delete app;
    return 0;
}
