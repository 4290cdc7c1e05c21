// Shared fixtures of the window tests.
#pragma once
