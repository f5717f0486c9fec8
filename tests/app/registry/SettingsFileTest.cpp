#include "app/registry/SettingsFile.h"

#include <gtest/gtest.h>
