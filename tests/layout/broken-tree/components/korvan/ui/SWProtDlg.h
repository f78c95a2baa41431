// A window of the component.
