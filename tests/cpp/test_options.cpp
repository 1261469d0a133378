#include "ieee.hpp"
