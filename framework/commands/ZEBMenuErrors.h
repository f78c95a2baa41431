// The class library's invalid-argument exception, raised for the framework's menus.
#pragma once

[[noreturn]] void ThrowZEBMenuInvalidArgument();
