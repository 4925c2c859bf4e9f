#pragma once

// The contact module moved to contact/Contact.h; this path stays for code written against it, with
// its functions for the one-rod model.
#include "contact/Contact.h"

struct RodModel;

// The model's rod, its contact state, and the radius and friction of its position-based step.
ContactRod positionBasedContact(RodModel& model);

void prepareContact(RodModel& model);
void findContactPairs(RodModel& model, bool narrow);
double projectContacts(RodModel& model, const double* inverseMasses);
void finishContactStep(RodModel& model);
bool contactListHolds(const RodModel& model);
void refreshContactPairs(RodModel& model);
void closeContactStep(RodModel& model, const double* inverseMasses);
