// The text the page prints for a failed call: the back end's message unchanged.
export function errorMessage(error) {
  return error instanceof Error ? error.message : String(error);
}
