/* The plug-in module itself holds no code: every object of the core library is
 * linked in whole, and the descriptor is its only exported symbol. */
