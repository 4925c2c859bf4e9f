// The one-rod model's forms of the modules' functions, each on the model's own rod and state.
#include "rod/RodModel.h"

ContactRod positionBasedContact(RodModel& m)
{
    return ContactRod{m, m.contact, m.contactRadius > 0.0 ? m.contactRadius : m.material.radius, m.contactFriction};
}

void prepareContact(RodModel& model) { prepareContact(positionBasedContact(model)); }

void findContactPairs(RodModel& model, bool narrow) { findContactPairs(positionBasedContact(model), narrow); }

double projectContacts(RodModel& model, const double* inverseMasses)
{
    return projectContacts(positionBasedContact(model), inverseMasses);
}

void finishContactStep(RodModel& model) { finishContactStep(positionBasedContact(model)); }

bool contactListHolds(const RodModel& model)
{
    // Only read: the contact rod is formed the same way as for the others.
    return contactListHolds(positionBasedContact(const_cast<RodModel&>(model)));
}

void refreshContactPairs(RodModel& model) { refreshContactPairs(positionBasedContact(model)); }

void closeContactStep(RodModel& model, const double* inverseMasses)
{
    closeContactStep(positionBasedContact(model), inverseMasses);
}
