// The family's own resource ids.
