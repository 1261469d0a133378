// quorvant/quorvant.hpp - the whole quorvant core in one include: the version and the four
// groups, and their partials (quorvant/grad.hpp). Including only the groups a program calls builds
// a little faster.
#pragma once

#include "quorvant/equity.hpp"
#include "quorvant/forwards.hpp"
#include "quorvant/grad.hpp"
#include "quorvant/options.hpp"
#include "quorvant/rates.hpp"
#include "quorvant/version.hpp"
