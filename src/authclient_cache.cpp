#include "authclient.h"
