// TEMPORARY (removed when the schema browser and the designers are joined): declares the
// events only the schema browser sends or handles, so that each half type-checks on its own.
declare module '../ui/page_events' {
  interface SentPageEvents {
    'quorvel:reveal-object': true;
    'quorvel:edit-constraints': true;
    'quorvel:drop-view': true;
    'quorvel:refresh-matview': true;
    'quorvel:drop-function': true;
    'quorvel:drop-sequence': true;
    'quorvel:add-enum-value': true;
    'quorvel:drop-type': true;
  }
  interface HandledPageEvents {
    'quorvel:schema-changed': true;
    'quorvel:reveal-object': true;
  }
}
export {};
