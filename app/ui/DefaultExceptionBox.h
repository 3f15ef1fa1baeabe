// The program's default exception box: an exception that no handler caught and
// that left an event handler is shown through the access UI's handler (an error
// box with its message; none for a silent abort), and the program goes on.
#pragma once

class TGuardedApplication;

void UseDefaultExceptionBox(TGuardedApplication& Application);
