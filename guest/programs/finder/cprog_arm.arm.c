int x_arm(int a) { return a; }
