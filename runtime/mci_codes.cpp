// @NAME@ substitution (codes are added with the host records).
#include "runtime/mci_codes.h"

void SubstituteMciCodes(PString&) {}
