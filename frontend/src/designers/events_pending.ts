// TEMPORARY (removed when the schema browser and the designers are joined): declares the
// designer events as sent and handled so that each half type-checks on its own.
declare module '../ui/page_events' {
  interface SentPageEvents {
    'quorvel:reveal-object': true;
    'quorvel:design-table': true;
    'quorvel:edit-constraints': true;
    'quorvel:design-view': true;
    'quorvel:drop-view': true;
    'quorvel:refresh-matview': true;
    'quorvel:design-function': true;
    'quorvel:drop-function': true;
    'quorvel:design-sequence': true;
    'quorvel:drop-sequence': true;
    'quorvel:design-type': true;
    'quorvel:add-enum-value': true;
    'quorvel:drop-type': true;
    'quorvel:manage-extensions': true;
  }
  interface HandledPageEvents {
    'quorvel:schema-changed': true;
    'quorvel:reveal-object': true;
    'quorvel:design-table': true;
    'quorvel:edit-constraints': true;
    'quorvel:design-view': true;
    'quorvel:drop-view': true;
    'quorvel:refresh-matview': true;
    'quorvel:design-function': true;
    'quorvel:drop-function': true;
    'quorvel:design-sequence': true;
    'quorvel:drop-sequence': true;
    'quorvel:design-type': true;
    'quorvel:add-enum-value': true;
    'quorvel:drop-type': true;
    'quorvel:manage-extensions': true;
  }
}
export {};
