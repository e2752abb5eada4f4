// Module encore vide.
