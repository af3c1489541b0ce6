// Drawing templates and icons off screen.
