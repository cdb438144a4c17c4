  // --- mocks ------------------------------------------------------------------------------

  // Test doubles belong to pages running outside the shell; inside it every call is real.
  const mocks = freeze({});

